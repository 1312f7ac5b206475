// The operator tools as the entry line reaches them: their rows of the key
// table (screen/keytable.h). Each tool's own header says what it does.
#pragma once

// The tools' keys (memo, time pop-up, minute steps), into the key table.
void RegisterToolKeys();
