#pragma once

// The maker's fixed texts: one place for every screen that names them.

inline constexpr const char* kSiteDomain = "trekkloveret.no";
inline constexpr const char* kSiteUrl = "https://trekkloveret.no/frostlyn";
inline constexpr const char* kMakers = "Ingrid Solvang og Eirik Haugland";
inline constexpr const char* kScoreHost = "scores.trekkloveret.no";
inline constexpr unsigned kScorePort = 443;
