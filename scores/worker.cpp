#include "scores/worker.hpp"

#include "app/game.hpp"

void startSubmission(Game& game) { game.state = GameState::HighScoreTable; }
void runSubmitJob(SubmitJob) {}
bool submissionInFlight() { return false; }
