#include "render/palette.hpp"
#include "screens/high_score_table.hpp"

#include "render/drawing_fixture.hpp"

namespace {

using HighScoreTableScreen = DrawingTest;

const sf::Color kPromptAtZero{122, 195, 182, 255};

TEST_F(HighScoreTableScreen, EmptyListSaysSo) {
  expectTexts(drawLayer(drawHighScoreTable), {
                                                 {U"BESTE FROSTLYNE", 38, {640, 100}, toColor(kAmber)},
                                                 {U"Ingen high scores enna!", 22, {640, 280}, toColor(kPale)},
                                                 {U"[ SPACE ] Tilbake", 22, {640, 860}, kPromptAtZero},
                                             });
}

// Amber first, pale second, blue for the rest; names decoded as UTF-8; scores left-aligned.
TEST_F(HighScoreTableScreen, FiveRowsInRankColours) {
  game().scores.highScores = {
      {"Solveig", 4000}, {"\xC3\x85se \xC3\x98rn", 2750}, {"Per", 1250}, {"", 600}, {"Kari", -5}};
  expectTexts(drawLayer(drawHighScoreTable),
              {
                  {U"1.  Solveig", 24, {520, 220}, toColor(kAmber), false},
                  {U"4000", 24, {800, 220}, toColor(kAmber), false},
                  {U"2.  \u00C5se \u00D8rn", 24, {520, 282}, toColor(kPale), false},
                  {U"2750", 24, {800, 282}, toColor(kPale), false},
                  {U"3.  Per", 24, {520, 344}, toColor(kBlue), false},
                  {U"1250", 24, {800, 344}, toColor(kBlue), false},
                  {U"4.  ", 24, {520, 406}, toColor(kBlue), false},
                  {U"600", 24, {800, 406}, toColor(kBlue), false},
                  {U"5.  Kari", 24, {520, 468}, toColor(kBlue), false},
                  {U"-5", 24, {800, 468}, toColor(kBlue), false},
              });
}

TEST_F(HighScoreTableScreen, OneEntryShowsOneRowAndNoEmptyListLine) {
  game().scores.highScores = {{"Per", 90}};
  const sf::Image image = drawLayer(drawHighScoreTable);
  expectTexts(image, {{U"1.  Per", 24, {520, 220}, toColor(kAmber), false},
                      {U"90", 24, {800, 220}, toColor(kAmber), false}});
  EXPECT_EQ(inkBounds(image, {400, 260, 480, 300}, [](sf::Color p) { return differsFromNight(p, 1); }),
            sf::IntRect());
}

// Columns stay 120 left and 160 right of the middle, rows at their pixel heights, the hint 100 above the
// bottom.
TEST_F(HighScoreTableScreen, AnotherWindowSizeKeepsPixelOffsets) {
  resize(1000, 700);
  game().scores.highScores = {{"Per", 90}};
  expectTexts(drawLayer(drawHighScoreTable), {
                                                 {U"BESTE FROSTLYNE", 38, {500, 100}, toColor(kAmber)},
                                                 {U"1.  Per", 24, {380, 220}, toColor(kAmber), false},
                                                 {U"90", 24, {660, 220}, toColor(kAmber), false},
                                                 {U"[ SPACE ] Tilbake", 22, {500, 600}, kPromptAtZero},
                                             });
}

// The widest names name entry accepts: 16 one-byte characters, or 15 and a two-byte one (17 bytes).
// Each keeps at least a blank's width clear before its score, shortened with an ellipsis only as far
// as needed; the stored name stays whole.
TEST_F(HighScoreTableScreen, NoNameRunsIntoItsScore) {
  const std::string wide = "\xC3\x98"; // the letter slashed O
  const std::string names[] = {
      std::string(16, 'W'), std::string(16, '@'),
      std::string(16, 'm'), std::string(15, 'W') + wide,
      "Kari Nordmann Ola",  std::string(15, 'i') + "\xD0\x96", // ending in a Cyrillic letter
  };
  const float blank = game().font.getGlyph(U' ', 24, false).advance;
  const float advance = game().font.getGlyph(U'W', 24, false).advance;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    game().scores.highScores = {{name, 2147483647}};
    const sf::Image image = drawLayer(drawHighScoreTable);
    EXPECT_EQ(game().scores.highScores[0].name, name);
    auto ink = [](sf::Color p) { return differsFromNight(p, 12); };
    const sf::IntRect row{500, 215, 300, 40}; // the rank and name, up to the score column at x = 800
    const sf::IntRect clear{800 - static_cast<int>(blank), 215, static_cast<int>(blank), 40};
    EXPECT_EQ(inkBounds(image, clear, ink), sf::IntRect()) << "less than a blank before the score";
    const sf::IntRect drawn = inkBounds(image, row, ink);
    EXPECT_GT(drawn.left + drawn.width, 800 - blank - 2 * advance) << "shortened more than needed";
    EXPECT_TRUE(textDrawn(image, {U"2147483647", 24, {800, 220}, toColor(kAmber), false}));
  }
}

// A name with room to spare is drawn whole.
TEST_F(HighScoreTableScreen, ANameThatFitsIsDrawnWhole) {
  game().scores.highScores = {{"Kari Nordmann", -2147483647 - 1}};
  expectTexts(drawLayer(drawHighScoreTable), {{U"1.  Kari Nordmann", 24, {520, 220}, toColor(kAmber), false},
                                              {U"-2147483648", 24, {800, 220}, toColor(kAmber), false}});
}

} // namespace

namespace {

// After a failed submission the table says, for that visit, that the score stayed here.
TEST_F(HighScoreTableScreen, AFailedSubmissionShowsTheOfflineLine) {
  game().scores.highScores = {{"Per", 90}};
  game().submissionFailed = true;
  expectTexts(drawLayer(drawHighScoreTable),
              {{U"Offline - score lagret lokalt", 20, {640, 810}, {150, 150, 180, 255}},
               {U"[ SPACE ] Tilbake", 22, {640, 860}, kPromptAtZero}});
  game().submissionFailed = false;
  const sf::Image image = drawLayer(drawHighScoreTable);
  EXPECT_EQ(inkBounds(image, {400, 795, 480, 30}, [](sf::Color p) { return differsFromNight(p, 1); }),
            sf::IntRect());
}

} // namespace
