#pragma once

#include "scores/score_types.hpp"

#include <cstdio>
#include <ctime>

// FROSTLYN_SEED is a testing aid: a fixed seed makes enemy fire, the mothership and the effects
// repeat from run to run. Only Debug builds honour it, so a released game always seeds from the
// clock and a player cannot learn one fixed sequence of enemy fire for the online list.
#ifdef FROSTLYN_DEBUG_SETTINGS
inline constexpr bool kSeedSettingHonoured = true;
#else
inline constexpr bool kSeedSettingHonoured = false;
#endif

inline constexpr const char* kSeedVariable = "FROSTLYN_SEED";

// The start-up seed: FROSTLYN_SEED when honoured and a whole decimal number from 0 to 4294967295,
// else `clockSeconds`. A value that is set but unusable is named once on `err`.
unsigned chooseSeed(const EnvLookup& lookup, std::time_t clockSeconds, std::FILE* err);
