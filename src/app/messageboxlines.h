#pragma once

class QMessageBox;

// Makes a message box wide enough for the longest line of its text, up to most of the screen's width: a box
// wraps its text at a width of its own choosing, which for Chinese text can leave a lone character on a line
// of its own. The text's own line breaks then are the only ones. Call once the text is set.
void keepLinesWhole(QMessageBox* box);
