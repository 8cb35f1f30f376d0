// The clip lamp's behaviour: red once the left level reaches full scale, back to grey every
// 129th step. GUI thread only.
#pragma once

class Gadget;

class ClipWatch {
 public:
  explicit ClipWatch(Gadget* lamp);
  void Step(double levelLeft);  // main loop, after each event, while there is a channel
  int Counter() const { return counter_; }

 private:
  Gadget* lamp_;
  int counter_ = 0;  // steps since the lamp last went grey
};
