// The root object type of the platform: event sources (gadgets, timers), events and hook
// contexts all derive from it, so a hook can check what it was handed with dynamic_cast.
#pragma once

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};
