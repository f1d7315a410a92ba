#pragma once

#include "byterulepipeline.h"
#include "codepagetable.h"

// Turns text of a code page of one- and two-byte characters into the bytes a rewritten file gets, block by
// block like ByteRulePipeline: carriage returns dropped, every rule in order, a carriage return put before
// every line feed. The same bytes as the way through the text, because a keyword counts only where a
// character starts: the second byte of a GBK or Big5 character can be an ASCII byte ('\\', '@', 'a'), and
// a keyword must not match it. Carriage returns and line feeds are never such a second byte (CodePageTable
// makes sure), so line ends are handled on the bytes.
//
// Each stage's input starts where a character starts; a rule holds back the end of a block from where a
// character starts that begins its keyword, or the last character's first byte, never half a character.
class CodePageRulePipeline : public ByteRulePipeline
{
public:
    // Rules in the code page, each keyword and replacement made of the table's characters, no keyword empty.
    CodePageRulePipeline(const CodePageTable& table, const Substitution::ByteRuleList& rules,
                         int blockSize = defaultBlockSize);

protected:
    bool startsCharacter(const char* data, int known, int at) const override
    {
        return m_table.startsCharacter(data, known, at);
    }

private:
    const CodePageTable& m_table;
};
