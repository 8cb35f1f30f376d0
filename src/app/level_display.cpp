#include "level_display.h"

LevelSource EngineLevelSource() { return {}; }

LevelDisplay::LevelDisplay(GuiScrollPanel* view, GuiCanvas* canvas, GuiLevelBar* left, GuiLevelBar* right)
    : view_(view), canvas_(canvas), left_meter_(left), right_meter_(right) {}
LevelDisplay::~LevelDisplay() = default;
void LevelDisplay::Prepare() {}
void LevelDisplay::Reset() {}
void LevelDisplay::Update(const TChannelPtr&, int) {}
void LevelDisplay::SetSource(LevelSource source) { source_ = std::move(source); }
void LevelDisplay::FillBackground() {}
void LevelDisplay::DrawColumn(const TChannelPtr&) {}

ClipLamp::ClipLamp(Gadget* lamp) : lamp_(lamp) {}
void ClipLamp::Step(double) {}
