#include "screens/high_score_table.hpp"

#include "render/drawing_fixture.hpp"

namespace {

using HighScoreTableScreen = DrawingTest;

const sf::Color kPromptAtZero{122, 195, 182, 255};

TEST_F(HighScoreTableScreen, EmptyListSaysSo) {
  expectTexts(drawLayer(drawHighScoreTable), {
                                                 {U"BESTE FROSTLYNE", 38, {640, 100}, kAmber},
                                                 {U"Ingen high scores enna!", 22, {640, 280}, kPale},
                                                 {U"[ SPACE ] Tilbake", 22, {640, 860}, kPromptAtZero},
                                             });
}

// Amber first, pale second, blue for the rest; names decoded as UTF-8; scores left-aligned.
TEST_F(HighScoreTableScreen, FiveRowsInRankColours) {
  game().highScores = {
      {"Solveig", 4000}, {"\xC3\x85se \xC3\x98rn", 2750}, {"Per", 1250}, {"", 600}, {"Kari", -5}};
  expectTexts(drawLayer(drawHighScoreTable), {
                                                 {U"1.  Solveig", 24, {520, 220}, kAmber, false},
                                                 {U"4000", 24, {800, 220}, kAmber, false},
                                                 {U"2.  \u00C5se \u00D8rn", 24, {520, 282}, kPale, false},
                                                 {U"2750", 24, {800, 282}, kPale, false},
                                                 {U"3.  Per", 24, {520, 344}, kBlue, false},
                                                 {U"1250", 24, {800, 344}, kBlue, false},
                                                 {U"4.  ", 24, {520, 406}, kBlue, false},
                                                 {U"600", 24, {800, 406}, kBlue, false},
                                                 {U"5.  Kari", 24, {520, 468}, kBlue, false},
                                                 {U"-5", 24, {800, 468}, kBlue, false},
                                             });
}

TEST_F(HighScoreTableScreen, OneEntryShowsOneRowAndNoEmptyListLine) {
  game().highScores = {{"Per", 90}};
  const sf::Image image = drawLayer(drawHighScoreTable);
  expectTexts(image, {{U"1.  Per", 24, {520, 220}, kAmber, false}, {U"90", 24, {800, 220}, kAmber, false}});
  EXPECT_EQ(inkBounds(image, {400, 260, 480, 300}, [](sf::Color p) { return differsFromNight(p, 1); }),
            sf::IntRect());
}

// Columns stay 120 left and 160 right of the middle, rows at their pixel heights, the hint 100 above the
// bottom.
TEST_F(HighScoreTableScreen, AnotherWindowSizeKeepsPixelOffsets) {
  resize(1000, 700);
  game().highScores = {{"Per", 90}};
  expectTexts(drawLayer(drawHighScoreTable), {
                                                 {U"BESTE FROSTLYNE", 38, {500, 100}, kAmber},
                                                 {U"1.  Per", 24, {380, 220}, kAmber, false},
                                                 {U"90", 24, {660, 220}, kAmber, false},
                                                 {U"[ SPACE ] Tilbake", 22, {500, 600}, kPromptAtZero},
                                             });
}

} // namespace
