// Data compiled into the program.
#pragma once

// Registers the embedded pictures with BlobRegistry: "vu8.png", the 492 × 107 meter scale, so
// that LoadPixmap("incbin::vu8.png") finds it. Safe to call more than once.
void RegisterEmbeddedBlobs();
