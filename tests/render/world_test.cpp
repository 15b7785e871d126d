/*
 * Checks the drawing of enemies, shields, shots, the ship and the mothership pixel by pixel. A
 * test sets values in the simulation, draws one layer and compares chosen pixels with colours
 * built up from the night background in the order the shapes are laid on it. Additive glows go
 * through added and normal blending through over, so a changed order of drawing shows as a wrong
 * colour. The last test draws the whole frame and only asks where something is visible.
 */
#include "render/palette.hpp"
#include "render/world.hpp"

#include "render/drawing_fixture.hpp"

#include <numbers>

namespace {

using WorldDrawing = DrawingTest;

// A pixel and the colour the drawing should leave there.
struct Probe {
  sf::Vector2u at;
  sf::Color expected;
};

// A failed probe does not stop the others, so one run shows every wrong pixel of an image.
void expectProbes(const sf::Image& image, std::initializer_list<Probe> probes) {
  for (const Probe& probe : probes) {
    EXPECT_TRUE(pixelIs(image, probe.at, probe.expected));
  }
}

// An enemy at (100, 200): what lies under its body is its own additive glow.
sf::Color enemyGlow(sf::Color c) { return added(withAlpha(c, 20), toColor(kNight)); }

TEST_F(WorldDrawing, EnemyPosesMoveLegsGrowEyesAndBrightenTheOutline) {
  const sf::Color c = toColor(kViolet);
  // The colours build on one another: glow on night, body on glow, then leg or eye on body. Below
  // the body a leg lies straight on the glow, which needs a colour of its own.
  const sf::Color body = over({21, 18, 46, 220}, enemyGlow(c));
  const sf::Color leg = over(withAlpha(c, 200), body);
  const sf::Color legBelowBody = over(withAlpha(c, 200), enemyGlow(c));
  const sf::Color eye = added(c, body);
  struct Case {
    float animFrame;
    std::initializer_list<Probe> probes;
  };
  // The probes sit where the poses differ. At x 108 the tucked leg already covers y 220 and is
  // gone by 227, while the stretched one starts at 222 and still shows at 227. Pixel (110, 204) is
  // outside the small eye and inside the large one. Column 99 is just left of the body at 100, so
  // the outline there lies on the glow alone.
  const Case cases[] = {
      // Pose 0: legs tucked from y + 18, eyes of radius 2.5, outline at alpha 160.
      {0,
       {{{108, 220}, leg},
        {{108, 223}, leg},
        {{108, 227}, enemyGlow(c)},
        {{110, 204}, body},
        {{99, 212}, over(withAlpha(c, 160), enemyGlow(c))}}},
      // Pose 1: legs stretched to y + 22, larger eyes, outline at full strength.
      {1,
       {{{108, 221}, body},
        {{108, 222}, leg},
        {{108, 227}, legBelowBody},
        {{110, 204}, eye},
        {{99, 212}, c}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("animFrame " + std::to_string(test.animFrame));
    game().sim.enemies = {Enemy{{100, 200}, kViolet, 30, true, 0, test.animFrame}};
    expectProbes(drawLayer(drawEnemies), test.probes);
  }
}

// Pixel (104, 212) has no leg, eye or outline over it, so only the fill and the glow under it
// count. The fill's alpha of 220 lets a little of that glow through.
TEST_F(WorldDrawing, EnemyBodyIsItsRowColourDividedByFive) {
  const struct {
    Rgba color;
    sf::Color bodyFill;
  } cases[] = {{kViolet, {21, 18, 46, 220}}, {kBlue, {11, 27, 44, 220}}, {kAuroraGreen, {5, 31, 23, 220}}};
  for (const auto& test : cases) {
    game().sim.enemies = {Enemy{{100, 200}, test.color, 10, true, 0, 0}};
    EXPECT_TRUE(
        pixelIs(drawLayer(drawEnemies), {104, 212}, over(test.bodyFill, enemyGlow(toColor(test.color)))));
  }
}

TEST_F(WorldDrawing, ShieldBlocksShareSeamsAndDestroyedOnesLeaveGaps) {
  // The first block starts at 300 and its left outline is at 299; the second starts at 308 and has
  // its outline at 307. The third is destroyed, so its middle at 319 stays night.
  game().sim.shields = {{{300, 500, 8, 8}, true}, {{308, 500, 8, 8}, true}, {{316, 500, 8, 8}, false}};
  const sf::Color cell = over({10, 80, 50, 220}, toColor(kNight));
  const sf::Color seam = over({29, 158, 117, 160}, toColor(kNight));
  // Neighbours draw their outlines on the same pixel column, so a shared seam is drawn twice.
  expectProbes(drawLayer(drawShields), {{{303, 503}, cell},
                                        {{299, 503}, seam},
                                        {{307, 503}, over({29, 158, 117, 160}, seam)},
                                        {{311, 503}, cell},
                                        {{319, 503}, toColor(kNight)}});
}

// The body reaches at least 5 pixels down from the shot's position but less than 4 to the side,
// where only the glow is left. The body must be drawn after the glow, or the glow would be added
// to its colour. The dead shot is probed at its own position.
TEST_F(WorldDrawing, ShotIsABodyInsideAnAdditiveGlowAndDeadShotsVanish) {
  game().sim.shots = {{{200, 400}, {0, -520}, true, false, kAuroraGreen},
                      {{300, 400}, {0, 260}, false, true, kBlue}};
  expectProbes(drawLayer(drawShots),
               {{{200, 400}, toColor(kAuroraGreen)},
                {{200, 405}, toColor(kAuroraGreen)},
                {{204, 400}, added(withAlpha(toColor(kAuroraGreen), 40), toColor(kNight))},
                {{300, 400}, toColor(kNight)}});
}

// The three cases fit 35 + 15 * sin(4 * animTime): 35 at 0, the peak of 50 at pi / 8 and the low
// of 20 at 3 * pi / 8.
TEST_F(WorldDrawing, ShipGlowPulsesWithTheAnimationClock) {
  game().sim.playerAlive = true;
  const struct {
    float animTime;
    sf::Uint8 glowAlpha;
  } cases[] = {{0, 35}, {std::numbers::pi_v<float> / 8, 50}, {3 * std::numbers::pi_v<float> / 8, 20}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.animTime);
    game().sim.animTime = test.animTime;
    const sf::Color glow = added(withAlpha(toColor(kAuroraGreen), test.glowAlpha), toColor(kNight));
    // The test does not place the ship, so these pixels hold only for the position the fixture
    // gives it. The wing probes lie 31 pixels either side of x 640, beyond the glow, and are
    // therefore blended straight onto the night colour.
    expectProbes(drawLayer(drawPlayerShip),
                 {
                     {{612, 887}, glow},                                                         // glow only
                     {{630, 905}, over({5, 40, 25, 220}, glow)},                                 // body
                     {{640, 880}, toColor(kAuroraGreen)},                                        // cannon
                     {{609, 902}, over(withAlpha(toColor(kAuroraGreen), 180), toColor(kNight))}, // left wing
                     {{671, 902}, over(withAlpha(toColor(kAuroraGreen), 180), toColor(kNight))}, // right wing
                     {{609, 896}, toColor(kNight)},
                 });
  }
}

TEST_F(WorldDrawing, ShipThatIsDownDrawsNothing) {
  game().sim.playerAlive = false;
  const sf::Image image = drawLayer(drawPlayerShip);
  // The box covers every pixel probed in the test above; an empty rectangle means no ink in it.
  EXPECT_EQ(inkBounds(image, {560, 860, 160, 70}, [](sf::Color p) { return differsFromNight(p, 1); }),
            sf::IntRect());
}

// The label's box is left alone by the glow only if no text is drawn there.
int labelPixels(const sf::Image& image, sf::Color glowOnly) {
  // The box spans x 390 to 410, centred on the mothership's x of 400, and lies above its dome. It
  // has to move if the test places the mothership elsewhere. Without a label the area is 0.
  const sf::IntRect box =
      inkBounds(image, {390, 46, 21, 9}, [glowOnly](sf::Color p) { return !near(p, glowOnly, 4); });
  return box.width * box.height;
}

TEST_F(WorldDrawing, MothershipFullAndHalfFadedWreck) {
  const struct {
    const char* name;
    bool active;
    float fade;
    float strength;
  } cases[] = {{"active", true, 0, 1}, {"wreck at fade 0.2", false, 0.2f, 0.5f}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    game().sim.mothershipActive = test.active;
    game().sim.mothershipFade = test.fade;
    game().sim.mothershipPos = {400, 80};
    // Set for the wreck as well, so a missing label comes from the mothership being inactive and
    // not from a lack of points.
    game().sim.mothershipPoints = 150;
    // One strength scales every layer. The cast cuts off the fraction: at half strength 180
    // becomes 90 and 255 becomes 127.
    const auto alpha = [&](float a) { return static_cast<sf::Uint8>(a * test.strength); };
    const sf::Color glow = added(sf::Color(240, 160, 48, alpha(20)), toColor(kNight));
    const sf::Image image = drawLayer(drawMothership);
    expectProbes(image, {
                            {{400, 66}, over({60, 50, 20, alpha(180)}, glow)},   // dome above the hull
                            {{380, 92}, over({40, 30, 10, alpha(200)}, glow)},   // hull below centre
                            {{429, 87}, over({240, 160, 48, alpha(255)}, glow)}, // hull outline, side
                            {{400, 117}, glow},                                  // glow below the hull
                            {{400, 125}, toColor(kNight)},
                        });
    EXPECT_EQ(labelPixels(image, glow) > 0, test.active) << "the 150? label shows only while active";
  }
}

TEST_F(WorldDrawing, MothershipGoneAndNotFadingDrawsNothing) {
  // The position puts the mothership inside the box searched below, so it would be found if it
  // were drawn.
  game().sim.mothershipPos = {400, 80};
  const sf::Image image = drawLayer(drawMothership);
  EXPECT_EQ(inkBounds(image, {350, 30, 100, 100}, [](sf::Color p) { return differsFromNight(p, 1); }),
            sf::IntRect());
}

TEST_F(WorldDrawing, WholePlayingFrameShowsObjectsOnTheNightBackground) {
  game().sim.state = GameState::Playing;
  game().sim.enemies = {Enemy{{400, 300}, kBlue, 20, true, 1, 0}, Enemy{{500, 300}, kBlue, 20, false, 1, 0}};
  game().sim.shields = {{{700, 500, 8, 8}, true}};
  game().sim.playerAlive = true;
  game().sim.mothershipActive = true;
  game().sim.mothershipPos = {900, 80};
  game().sim.shots = {{{250, 450}, {0, -520}, true, false, kAuroraGreen}};
  const sf::Image image = drawWholeFrame();
  // One point on each living object, in the order enemy, shield, ship, mothership, shot. The point
  // (405, 310) is as far from its enemy's position as (505, 310) below is from the dead one's, so
  // the two differ only in whether the enemy lives.
  const sf::Vector2u objects[] = {{405, 310}, {703, 503}, {640, 880}, {900, 95}, {250, 450}};
  for (const sf::Vector2u at : objects) {
    EXPECT_TRUE(differsFromNight(image.getPixel(at.x, at.y))) << at.x << ", " << at.y;
  }
  // Off the grid lines and away from the glows, HUD and objects: the dead enemy's slot among them.
  const sf::Vector2u empty[] = {{505, 310}, {630, 700}, {1000, 500}, {90, 610}};
  for (const sf::Vector2u at : empty) {
    EXPECT_TRUE(pixelIs(image, at, toColor(kNight), 1));
  }
}

} // namespace
