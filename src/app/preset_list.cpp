#include "preset_list.h"

void LoadPresetList(PresetArray&, const std::string&) {}
std::string AppendToList(const std::string&, const std::string&) { return {}; }
std::string PresetLabel(const std::string& entry) { return entry; }
void PlaceToList(PresetArray&, const std::string&, const std::array<Gadget*, 10>&) {}
void EditTheList() {}
