#pragma once

#include "rule.h"
#include "substitution.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <array>
#include <bitset>

class QTextCodec;

// What the bytes of a code page of one- and two-byte characters mean (GBK, Big5, Shift_JIS, the ISO 8859
// family and the like), learnt from its codec: which single bytes and which byte pairs are whole characters
// that decode, and encode back, to exactly themselves. Text made only of such characters can be rewritten on
// its bytes with the same result as through the codec, without the conversion to UTF-16 and back.
//
// A codec qualifies when its ASCII bytes are characters of their own, carriage return and line feed never
// end a pair, and a run of all its characters decodes and encodes as the characters do one by one.
// Characters of more than two bytes (GB18030's four-byte ones, EUC-JP's three-byte ones) are not in the
// table: text holding them is not valid here and is left to the codec.
class CodePageTable
{
public:
    // The codec's table, built on its first use and kept; null when the codec does not qualify.
    static const CodePageTable* of(QTextCodec* codec);

    explicit CodePageTable(QTextCodec* codec);
    bool qualifies() const { return m_qualifies; }

    // Every byte belongs to a character of the table, the last one included.
    bool isValid(const char* data, int size) const;

    // The same for text that comes in pieces, which may split a character: *pendingLead is -1 before the
    // first piece and becomes the first byte of a pair that a piece ends with. The whole is valid when every
    // piece was and the last leaves *pendingLead at -1.
    bool isValidPiece(const char* data, int size, int* pendingLead) const;

    // Whether a character starts at position at of valid text, given that one starts at known (<= at).
    // A byte that cannot start a pair ends a character, so only the run of such bytes before at is counted.
    bool startsCharacter(const char* data, int known, int at) const
    {
        // Mostly after ASCII: nothing to count.
        if (at == known || !m_leads[uchar(data[at - 1])])
            return true;
        return (at - leadRunStart(data, known, at)) % 2 == 0;
    }

    // The text in the code page, when every character of it is one of the table's.
    bool encode(const QString& text, QByteArray* bytes) const;
    // The rules in the code page, as Substitution::toByteRules makes them. A run asks for the same rules
    // once per file: the last rules asked for are kept with their bytes.
    bool encode(const RuleList& rules, Substitution::ByteRuleList* byteRules, bool everyRule) const;

private:
    bool isPair(uchar lead, uchar trail) const { return m_pairs[size_t(lead) << 8 | trail]; }
    int leadRunStart(const char* data, int known, int at) const;
    void learnRuns(const std::array<bool, 256>& trails);
    quint64 finalStateByRuns(const uchar* p, const uchar* end) const;
    void learnTransitions();
    bool isValidByTransitions(const uchar* p, const uchar* end) const;
    quint64 finalStateByTransitions(const uchar* p, const uchar* end, quint64 from) const;
    bool learnCharacters(QByteArray* run, QString* expected);
    bool decodesAsCharacters(const QByteArray& run, const QString& expected) const;

    QTextCodec* m_codec;
    std::array<bool, 256> m_singles{}; // bytes that are a character by themselves
    std::array<bool, 256> m_leads{};   // bytes that start at least one pair
    // Where those are one range, as in GBK and Big5 (0x81..0xFE): a run of them is counted sixteen bytes at
    // a time. Empty (first > last) otherwise.
    int m_firstLead = 1;
    int m_lastLead = 0;
    std::bitset<256 * 256> m_pairs;
    // Where every first byte of a pair goes with every second byte (GBK, and code pages of single bytes), a
    // character is valid when its bytes fall in the right classes, which a state machine without branches
    // checks: the next state is (m_transitions[byte] >> state) & 63. Empty otherwise.
    std::array<quint64, 256> m_transitions{};
    bool m_hasTransitions = false;
    // Where, besides, the first bytes are one range, every first byte can be a second one and every other
    // byte is a character of its own (GBK): a run of first bytes starts where a character does, so the byte
    // after it must be a second byte where the run is of odd length. The bytes outside the first bytes' range
    // that cannot, as a few ranges: text is then checked sixty-four bytes at a time.
    struct ByteRange
    {
        uchar first = 1;
        uchar last = 0;
    };
    static constexpr int maxRanges = 4;
    std::array<ByteRange, maxRanges> m_notSecond{};
    bool m_checksRuns = false;
    bool m_qualifies = false;

    struct EncodedRules
    {
        bool filled = false;
        RuleList rules;
        bool everyRule = false;
        bool encoded = false;
        Substitution::ByteRuleList byteRules;
    };
    mutable QMutex m_lastRulesMutex;
    mutable EncodedRules m_lastRules; // guarded by m_lastRulesMutex
};
