// Data compiled into the program.
#pragma once

#include <string>
#include <vector>

// Registers the embedded pictures with BlobRegistry, so that LoadPixmap("incbin::NAME") finds
// them: "vu8.png", the 492 × 107 meter scale, and "mvplayer-N.png", the application icon N
// pixels square for N from 16 to 256. Safe to call more than once.
void RegisterEmbeddedBlobs();

// The urls of the application icon's pictures, smallest first.
std::vector<std::string> EmbeddedIconUrls();
