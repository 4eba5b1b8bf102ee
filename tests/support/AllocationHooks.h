// Replacement global allocation functions for test binaries: they count the
// allocations made while armed, can make one of them fail, and keep the
// pointers that are still live. A binary that links this (and exports its
// symbols) also catches the allocations of a plug-in it loads with dlopen.
#pragma once

namespace allocation {

// Starts counting from 0; allocation number failAt fails (-1: none does).
void arm(long failAt = -1);
void disarm();

long count();  // allocations since arm
long live();   // allocations made while armed and not released yet

// An ordered log of the pointers handed out and released while it is on.
constexpr int kLogSize = 64;
struct Log {
  void* allocated[kLogSize] = {};
  int allocations = 0;
  void* released[kLogSize] = {};
  int releases = 0;
};
void startLog();
Log stopLog();

}  // namespace allocation
