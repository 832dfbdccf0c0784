// The game's memory set-up: category names, the category map by class
// name and the eleven heaps, installed before any game object exists.
#pragma once
#include <cstddef>
#include <cstdint>

void initFrameworkCategoryNames();
void createGameHeaps();
void setupGameAllocators();
