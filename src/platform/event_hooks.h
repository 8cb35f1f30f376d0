// Hooks: functions run, by priority, on data that flows through a named hook point. The only
// hook point used so far is EmitEventHook, run on every event at the moment it is emitted.
// GUI thread only.
#pragma once

#include "platform/t_object.h"

// A hook answers the data to hand on (usually `data` itself); answering null stops the chain.
using HookFunction = TObject* (*)(int id, TObject* data, TObject* context);

constexpr int EmitEventHook = 1;

class EventHooks {
 public:
  // Higher priorities run first; equal priorities in the order they were added.
  static void Add(int id, HookFunction fn, TObject* context, int priority = 0);
  // Removes every registration of (fn, context) on id, also while the hooks run.
  static void Remove(int id, HookFunction fn, TObject* context);
  // Hands data to each hook of id in turn; answers what the last one answered (null when a
  // hook stopped the chain; data itself when there are no hooks).
  static TObject* Run(int id, TObject* data);
};
