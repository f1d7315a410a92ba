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

// Gives every keyword line its replacement line: missing replacements are appended as empty lines. Returns
// false, and leaves the replacements as they were, when there are more replacement lines than keyword lines,
// because then no pairing is right.
bool pairRuleLines(const QStringList& keywords, QStringList* replacements);

// The text of a text box's document with every block or line break as one line feed. Unlike
// QTextDocument::toPlainText() it keeps non-breaking spaces: a keyword that holds one must not silently turn
// into a keyword with a plain space.
QString plainTextFromDocumentText(const QString& rawText);
