#pragma once

struct Game;

// While a score is sent, and the place it earned.
void drawSubmitting(Game& game);
void drawSubmitResult(Game& game);
