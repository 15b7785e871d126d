# Checks that the simulation stands alone.
# Usage: stands_alone.sh <game folder> <simulation library> <program linking only the library>
set -uo pipefail
folder=$1
library=$2
program=$3
failed=0

# Nothing of the application, the drawing, the screens, the sound or the scores.
if grep -rnE '#include "(app|render|screens|audio|scores)/' "$folder"; then
  echo "the simulation includes the folders above" >&2
  failed=1
fi
# Of SFML only the vector and rectangle templates, which need no library.
if grep -rn '#include <SFML/' "$folder" | grep -vE '<SFML/(System/Vector2|Graphics/Rect)\.hpp>'; then
  echo "the simulation includes SFML headers beyond its header-only value types" >&2
  failed=1
fi
# No SFML symbol that a library would have to give.
if nm -C --undefined-only "$library" | grep -E '^ *U sf::'; then
  echo "the simulation needs SFML's libraries for the symbols above" >&2
  failed=1
fi
# The program that links only the simulation loads no graphics, window, audio or display library.
if ldd "$program" | grep -E 'libsfml|libX11|libGL|libopenal'; then
  echo "a program of the simulation alone loads the libraries above" >&2
  failed=1
fi
[ "$failed" = 0 ] && echo "the simulation stands alone"
exit "$failed"
