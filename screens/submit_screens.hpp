#pragma once

#include <string>

struct Game;

// The host a score is sent to, as the sending screen names it.
std::string sendingHost();

// While a score is sent, and the place it earned.
void drawSubmitting(Game& game);
void drawSubmitResult(Game& game);
