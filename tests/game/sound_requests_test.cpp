/*
 * Checks the list of sounds the simulation asks for, first alone and then as the game's functions
 * fill it. Requests gather in the simulation until clearSoundRequests empties them, so the helper
 * clears what starting a game asked for before a test acts. The game's cases each run one action
 * on a fresh wave and compare the whole list, order included, so an extra sound fails as much as a
 * missing one.
 */
#include "game/sound_requests.hpp"

#include "game/collisions.hpp"
#include "game/formation.hpp"
#include "game/frame.hpp"
#include "game/ship.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Only the first count entries are waiting requests; whatever lies behind them in ids is left out.
std::vector<SoundId> requested(const SoundRequests& requests) {
  return {requests.ids.begin(), requests.ids.begin() + requests.count};
}

// In the order asked; a sound asked for again waits once, so no number of requests overflows.
TEST(SoundRequests, KeepTheirOrderAndEachSoundOnce) {
  SoundRequests requests;
  for (const SoundId id : {SoundId::Wave, SoundId::Shoot, SoundId::Wave, SoundId::EnemyHit, SoundId::Shoot}) {
    requestSound(requests, id);
  }
  EXPECT_EQ(requested(requests), (std::vector<SoundId>{SoundId::Wave, SoundId::Shoot, SoundId::EnemyHit}));
  // Goes round the ids by number, from 0 to kSoundCount - 1. Three already wait, so only the
  // others are added and the count stops at kSoundCount.
  for (int i = 0; i < 10000; ++i) {
    requestSound(requests, static_cast<SoundId>(i % kSoundCount));
  }
  EXPECT_EQ(requests.count, kSoundCount);
  clearSoundRequests(requests);
  EXPECT_TRUE(requested(requests).empty());
}

// A wave in progress where nothing moves by itself, its own requests cleared.
std::unique_ptr<Simulation> quietWave() {
  auto sim = makeTestSim();
  startNewGame(*sim);
  sim->stepTimer = 100;
  sim->enemyFireTimer = 100;
  sim->mothershipTimer = 100;
  // startNewGame asks for Wave. Left waiting, it would stand first in each case's list and swallow
  // the request of the case that clears the wave.
  clearSoundRequests(sim->sounds);
  return sim;
}

// Each event of the game asks for its sound, in the frame in which it happens; enemy fire is silent.
TEST(SoundRequests, EveryEventOfTheGameAsksForItsSound) {
  const struct {
    const char* name;
    std::function<void(Simulation&)> act;
    std::vector<SoundId> sounds;
  } cases[] = {
      {"a new game lays out its wave", [](Simulation& sim) { startNewGame(sim); }, {SoundId::Wave}},
      {"the ship fires", [](Simulation& sim) { fireShot(sim); }, {SoundId::Shoot}},
      {"an enemy is hit",
       [](Simulation& sim) {
         // The shot climbs 520 * 0.02 = 10.4 pixels, from 30 to 19.6 below the enemy's position.
         sim.shots.push_back(
             Shot{sim.enemies[47].pos + sf::Vector2f(18, 30), {0, -520}, true, false, kAuroraGreen});
         updateShots(sim, 0.02f);
       },
       {SoundId::EnemyHit}},
      {"the mothership enters",
       [](Simulation& sim) {
         sim.mothershipTimer = 0;
         updateMothership(sim, 0.01f);
       },
       {SoundId::MothershipAppear}},
      {"the mothership is hit",
       [](Simulation& sim) {
         sim.mothershipActive = true;
         sim.mothershipPos = {640, 55};
         sim.shots.push_back(Shot{{640, 60}, {0, -520}, true, false, kAuroraGreen});
         updateShots(sim, 0.01f);
       },
       {SoundId::MothershipHit}},
      {"the ship is hit",
       [](Simulation& sim) {
         sim.shots.push_back(Shot{{640, 890}, {0, 286}, true, true, kBlue});
         updateShots(sim, 0.01f);
       },
       {SoundId::PlayerHit}},
      {"the wave is cleared",
       [](Simulation& sim) {
         for (Enemy& enemy : sim.enemies) {
           enemy.alive = false;
         }
         update(sim, 0.01f);
       },
       {SoundId::Wave}},
      {"an enemy fires",
       [](Simulation& sim) {
         sim.enemyFireTimer = 0;
         updateEnemyFire(sim, 0.01f, 1);
       },
       {}},
      {"a shot fired in a frame hits in it",
       [](Simulation& sim) {
         // Puts the enemy at (622, 860). The shot leaves from 890 and climbs 520 * 0.05 = 26
         // pixels to 864 in the same frame, 18 right of and 4 below the enemy's position, so Shoot
         // is asked for before EnemyHit.
         sim.enemies[47].pos = sim.playerPos - sf::Vector2f(18, 40);
         const std::vector<SimEvent> events{primaryEvent(false)};
         runSimulationFrame(sim, 0.05f, {}, events);
       },
       {SoundId::Shoot, SoundId::EnemyHit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = quietWave();
    c.act(*sim);
    EXPECT_EQ(requested(sim->sounds), c.sounds);
  }
}

} // namespace
