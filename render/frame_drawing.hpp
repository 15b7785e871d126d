#pragma once

#include "render/batching.hpp"
#include "render/draw_list.hpp"
#include "render/text_cache.hpp"

// What the drawing code keeps between frames: the list it records a frame into,
// the texts it has laid out and the vertex lists it batches into. Only drawing
// code writes it.
struct FrameDrawing {
  DrawList list;
  TextCache texts;
  BatchSet batches;
  bool oneCallPerShape = false; // draw the plain way (the benchmark's floor, pixel tests)
};
