// The operator tools as the entry line reaches them: their rows of the key
// table (screen/keytable.h). Each tool's own header says what it does.
#pragma once

// The tools' keys (memo, time pop-up, minute steps, the check-partial
// windows, scratch sheet, graph, memory left, sub screen) into the key
// table, and the SuperCheck2 box in place for the entry line (UseSuperCheck2Box).
void RegisterToolKeys();
// Each tool's start state: the check list empty with the SuperCheck2 box
// closed, the scratch sheet with its New data row only.
void StartTools();
