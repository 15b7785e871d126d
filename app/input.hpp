#pragma once

#include "game/events.hpp"
#include "game/simulation.hpp"

#include <SFML/Window/Event.hpp>

#include <functional>

struct Game;

// Where a frame's window events come from, one at a time, like the window's pollEvent: false when
// none is left.
using EventSource = std::function<bool(sf::Event&)>;

// The window's queued events.
EventSource windowEvents(Game& game);

// Which rules the simulation applies to a frame's events: those of the interlude in a frame that
// began in WaveClear, the usual ones in any other.
enum class EventRules { Usual, Interlude };

// Takes the window's queued events until none is left or the window closed.
void handleEvents(Game& game);

// The same with the events from `events` instead of the window's queue.
void handleEvents(Game& game, const EventSource& events);

// One event by the rules of the current state. Returns false after a close.
bool handleEvent(Game& game, const sf::Event& event);

// Keeps the held-key table; true when a key press is only a repeat of a held key.
bool noteKeyEvent(Game& game, const sf::Event& event);

// The one door from the window to the simulation: the event is applied by the frame's rules at once,
// between the window events around it, and kept in the frame's input.
void passToSimulation(Game& game, const SimEvent& event, EventRules rules);

// A lost or regained focus or a new window size, passed on as what the simulation hears of it;
// false for every other event.
bool passWindowChange(Game& game, const sf::Event& event, EventRules rules);

// The simulation hears of a field that no longer has the open window's size.
void passFieldSize(Game& game, EventRules rules);

// A pad unplugged during a game pauses it, as a lost focus does.
void pauseForLostPad(Game& game, EventRules rules);

// Enter with a name: the score is recorded and sent, and the game waits for the answer.
void confirmName(Game& game);

// The keyboard's direction keys, while the game's window has the focus, and the pad's stick and D-pad.
Steering pollSteering(const Game& game);
