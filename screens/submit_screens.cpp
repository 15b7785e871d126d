#include "screens/submit_screens.hpp"

#include "app/game.hpp"

void drawSubmitting(Game&) {}
void drawSubmitResult(Game&) {}
