#pragma once
// The router under its second name, for code written against it. Every
// public name lives in midi_router.h; new code includes that directly.

#include "engine/midi_router.h"
