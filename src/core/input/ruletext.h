#pragma once

#include <QString>
#include <QStringList>

// The rule text view shows the Mode 1 rules as two boxes of lines: keywords on the left, and on the same line
// of the right box the keyword's replacement. These functions are its line model.

// The lines of one box. Line feeds at the end of the text do not count; empty lines inside it do. An empty
// text, or one made of line feeds only, is one empty line.
QStringList ruleTextLines(const QString& text);

// The text of one box for the given lines: joined by line feeds, none after the last line.
QString ruleTextFromLines(const QStringList& lines);

// The line of a box for one cell of the rule table: every line break in the cell (LF, CR LF or a lone CR, as
// a paste leaves them) written as the typed "\n", which means the same in a rule (TypedRule). Written as it
// is, the break would split the cell into two lines of the box and shift every later pairing.
QString ruleTextLineFromCell(const QString& cell);

// The text of one box for the given cells: one line per cell, as ruleTextLineFromCell writes it.
QString ruleTextFromCells(const QStringList& cells);

// Whether a box would show c, and give it back, as a line break although a rule takes it as a character of
// its own: U+2028, U+2029 and the two non-characters that mark a document's frames. No typed form stands for
// them, and none can be added without changing what some rule already typed means, so a cell holding one is
// kept out of the boxes.
bool breaksLineInTextBox(QChar c);

// The first character of the cells that breaksLineInTextBox, with its place: row, and column 0 for a keyword
// or 1 for a replacement. Row -1 when the boxes can show every cell.
struct TextBoxBreak
{
    int row = -1;
    int column = -1;
    QChar character;
};
TextBoxBreak firstTextBoxBreak(const QStringList& keywords, const QStringList& replacements);

// Gives every keyword line its replacement line: missing replacements are appended as empty lines. Returns
// false, and leaves the replacements as they were, when there are more replacement lines than keyword lines,
// because then no pairing is right.
bool pairRuleLines(const QStringList& keywords, QStringList* replacements);

// The text of a text box's document with every block or line break as one line feed. Unlike
// QTextDocument::toPlainText() it keeps non-breaking spaces: a keyword that holds one must not silently turn
// into a keyword with a plain space.
QString plainTextFromDocumentText(const QString& rawText);
