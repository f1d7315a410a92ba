#include "codepagetable.h"

#include "bytestatemachine.h"
#include "filetext.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// One character: a single UTF-16 unit or a surrogate pair.
bool isOneCharacter(const QString& text)
{
    return text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate());
}

// The states of CodePageTable's transitions, each the bit offset of its field.
enum CharacterState : quint64
{
    Start = 0,
    Invalid = 6,
    SecondByte = 12,
};

#ifdef __SSE2__
// Which of sixteen bytes fall in range, as the low bits of a mask.
quint64 inRange(__m128i bytes, uchar first, uchar last)
{
    const __m128i span = _mm_set1_epi8(char(last - first));
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(char(first)));
    return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(offset, span), span))));
}
#endif

const uchar carriageReturn = '\r';
const uchar lineFeed = '\n';

} // namespace

const CodePageTable* CodePageTable::of(QTextCodec* codec)
{
    // Codecs live as long as the program, and so do their tables.
    static QMutex mutex;
    static std::map<QTextCodec*, std::unique_ptr<CodePageTable>> tables;
    const QMutexLocker lock(&mutex);
    std::unique_ptr<CodePageTable>& table = tables[codec];
    if (!table)
        table = std::make_unique<CodePageTable>(codec);
    return table->qualifies() ? table.get() : nullptr;
}

CodePageTable::CodePageTable(QTextCodec* codec) : m_codec(codec)
{
    QByteArray run;
    QString expected;
    m_qualifies = learnCharacters(&run, &expected) && decodesAsCharacters(run, expected);
    const auto first = std::find(m_leads.cbegin(), m_leads.cend(), true);
    const auto last = std::find(first, m_leads.cend(), false);
    if (first != m_leads.cend() && std::find(last, m_leads.cend(), true) == m_leads.cend()) {
        m_firstLead = int(first - m_leads.cbegin());
        m_lastLead = int(last - m_leads.cbegin()) - 1;
    }
    if (m_qualifies)
        learnTransitions();
}

// Where the run of bytes that can start a pair, which ends right before at, begins (not before known). In
// Chinese text such runs are as long as the Chinese between two ASCII words.
int CodePageTable::leadRunStart(const char* data, int known, int at) const
{
    int start = at;
#ifdef __SSE2__
    if (m_firstLead <= m_lastLead) {
        while (start - known >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start - 16));
            const quint64 leads = inRange(bytes, uchar(m_firstLead), uchar(m_lastLead));
            // The run is the ones at the top of the mask, which stands for the bytes before start.
            const unsigned others = unsigned(~leads & 0xFFFF);
            if (others != 0)
                return start - (__builtin_clz(others) - 16);
            start -= 16;
        }
    }
#endif
    while (start > known && m_leads[uchar(data[start - 1])])
        --start;
    return start;
}

void CodePageTable::learnTransitions()
{
    std::array<bool, 256> trails{};
    int pairs = 0;
    for (int code = 0; code < 256 * 256; ++code) {
        if (m_pairs[size_t(code)]) {
            trails[size_t(code & 0xFF)] = true;
            ++pairs;
        }
    }
    const auto count = [](const std::array<bool, 256>& set) {
        return int(std::count(set.begin(), set.end(), true));
    };
    // Every pair of a first and a second byte is a character (or there are no pairs), or the classes do not
    // tell.
    if (pairs != count(m_leads) * count(trails))
        return;
    for (int byte = 0; byte < 256; ++byte) {
        const quint64 fromStart = m_singles[size_t(byte)] ? Start
                                  : m_leads[size_t(byte)] ? SecondByte
                                                          : Invalid;
        const quint64 fromSecond = trails[size_t(byte)] ? Start : Invalid;
        m_transitions[size_t(byte)] =
            fromStart << Start | quint64(Invalid) << Invalid | fromSecond << SecondByte;
    }
    m_hasTransitions = true;
    learnRuns(trails);
}

void CodePageTable::learnRuns(const std::array<bool, 256>& trails)
{
#ifdef __SSE2__
    // The ranges where byte is true; false where there are more than maxRanges.
    const auto rangesOf = [](const std::function<bool(int)>& byte, std::array<ByteRange, maxRanges>* ranges) {
        int count = 0;
        for (int first = 0; first < 256; ++first) {
            if (!byte(first))
                continue;
            int last = first;
            while (last < 255 && byte(last + 1))
                ++last;
            if (count == maxRanges)
                return false;
            (*ranges)[size_t(count++)] = {uchar(first), uchar(last)};
            first = last;
        }
        return true;
    };
    const auto lead = [this](int byte) { return m_leads[size_t(byte)]; };
    for (int byte = 0; byte < 256; ++byte) {
        if (lead(byte) ? !trails[size_t(byte)] || m_singles[size_t(byte)] : !m_singles[size_t(byte)])
            return;
    }
    m_checksRuns = m_firstLead <= m_lastLead &&
                   rangesOf([&](int byte) { return !lead(byte) && !trails[size_t(byte)]; }, &m_notSecond);
#else
    Q_UNUSED(trails)
#endif
}

// Asks the codec about every byte and about every pair that starts with a byte that is no character itself.
bool CodePageTable::learnCharacters(QByteArray* run, QString* expected)
{
    QString text;
    QByteArray singles;
    QStringList singleTexts;
    for (int byte = 0; byte < 256; ++byte) {
        const char single = char(byte);
        m_singles[size_t(byte)] = FileText::decodeExactly(m_codec, &single, 1, &text) && isOneCharacter(text);
        if (byte < 0x80 && !(m_singles[size_t(byte)] && text.at(0).unicode() == byte))
            return false; // not ASCII-compatible: the bytes of line ends and NULs would mean something else
        if (m_singles[size_t(byte)]) {
            singles += single;
            singleTexts += text;
        }
    }
    *run = singles;
    *expected = singleTexts.join(QString());
    // A converter is kept from pair to pair while the pairs convert cleanly, which makes this several times
    // faster; after one that does not, what it may have left pending goes with a fresh one.
    auto toText = std::make_unique<QTextCodec::ConverterState>(QTextCodec::IgnoreHeader);
    auto toBytes = std::make_unique<QTextCodec::ConverterState>(QTextCodec::IgnoreHeader);
    for (int lead = 0x80; lead < 256; ++lead) {
        if (m_singles[size_t(lead)])
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            text = m_codec->toUnicode(pair, 2, toText.get());
            bool exact = toText->invalidChars == 0 && toText->remainingChars == 0 && isOneCharacter(text) &&
                         text.isValidUtf16();
            if (exact) {
                const QByteArray again = m_codec->fromUnicode(text.constData(), text.size(), toBytes.get());
                exact = toBytes->invalidChars == 0 &&
                        !FileText::heldBackAtEnd(toBytes->remainingChars, text) &&
                        again == QByteArray(pair, 2);
            }
            if (!exact) {
                toText = std::make_unique<QTextCodec::ConverterState>(QTextCodec::IgnoreHeader);
                toBytes = std::make_unique<QTextCodec::ConverterState>(QTextCodec::IgnoreHeader);
                continue;
            }
            // Line ends are handled on the bytes, which needs them to be characters wherever they stand.
            if (trail == carriageReturn || trail == lineFeed)
                return false;
            m_pairs[size_t(lead) << 8 | size_t(trail)] = true;
            m_leads[size_t(lead)] = true;
            // Every other pair is followed by a single byte, so pairs stand after pairs and after singles.
            *run += QByteArray(pair, 2);
            *expected += text;
            if (trail % 2) {
                const int next = (lead + trail) % singles.size();
                *run += singles.at(next);
                *expected += singleTexts.at(next);
            }
        }
    }
    return true;
}

// A codec that keeps state from one character to the next would decode a run of characters differently from
// the characters one by one: run holds every pair, some followed by a single byte, and expected what they
// decode to one by one.
bool CodePageTable::decodesAsCharacters(const QByteArray& run, const QString& expected) const
{
    QString text;
    return FileText::decodeExactly(m_codec, run.constData(), run.size(), &text) && text == expected;
}

bool CodePageTable::isValid(const char* data, int size) const
{
    auto p = reinterpret_cast<const uchar*>(data);
    const uchar* const end = p + size;
    if (m_hasTransitions)
        return isValidByTransitions(p, end);
    while (p < end) {
        if (*p < 0x80) {
            // ASCII bytes are characters, and runs of them go eight bytes at a time.
            ++p;
            while (end - p >= 8 && ByteStateMachine::isAsciiWord(p))
                p += 8;
            continue;
        }
        if (m_singles[*p]) {
            ++p;
            continue;
        }
        if (end - p < 2 || !isPair(p[0], p[1]))
            return false;
        p += 2;
    }
    return true;
}

bool CodePageTable::isValidPiece(const char* data, int size, int* pendingLead) const
{
    if (size == 0)
        return true;
    const auto p = reinterpret_cast<const uchar*>(data);
    int from = 0;
    if (*pendingLead >= 0) {
        if (!isPair(uchar(*pendingLead), p[0]))
            return false;
        *pendingLead = -1;
        from = 1;
    }
    // A piece that ends in the first byte of a pair leaves the machine half-way through the character.
    if (m_hasTransitions) {
        const quint64 state = finalStateByTransitions(p + from, p + size, Start);
        if (state == SecondByte)
            *pendingLead = p[size - 1];
        return state != Invalid;
    }
    for (const uchar* at = p + from; at < p + size;) {
        if (*at < 0x80 || m_singles[*at]) {
            ++at;
            continue;
        }
        if (p + size - at == 1) {
            *pendingLead = *at;
            return m_leads[*at];
        }
        if (!isPair(at[0], at[1]))
            return false;
        at += 2;
    }
    return true;
}

// The same answer without a branch per character, which text that mixes ASCII and Chinese every few bytes
// makes the processor mispredict all the time.
bool CodePageTable::isValidByTransitions(const uchar* p, const uchar* end) const
{
    return finalStateByTransitions(p, end, Start) == Start;
}

// Text long enough for it to pay goes through the state machine in two parts side by side, the second from
// after a byte near the middle that cannot start a pair: it ends a character, of its own or as a pair's
// second byte, so one starts after it.
quint64 CodePageTable::finalStateByTransitions(const uchar* p, const uchar* end, quint64 from) const
{
    if (m_checksRuns && from == Start && end - p >= 256)
        return finalStateByRuns(p, end);
    const quint64* const rows = m_transitions.data();
    const qptrdiff size = end - p;
    if (size >= 256) {
        const uchar* const searchEnd = p + size / 2 + std::min<qptrdiff>(size / 4, 512);
        for (const uchar* at = p + size / 2; at < searchEnd; ++at) {
            if (((rows[*at] >> Start) & 63) != SecondByte)
                return ByteStateMachine::finalStateInTwo(rows, Start, Invalid, p, at + 1, end, from);
        }
    }
    return ByteStateMachine::finalState(rows, Start, Invalid, p, end, from);
}

#ifdef __SSE2__
namespace {

// The positions right after a run of ones of odd length in sixty-four bits, where *endsOdd says that the bits
// before them ended in such a run (and is set for the next ones): adding a run's lowest bit to it carries
// past its end, and whether it started at an even or an odd position tells the length's parity there. As
// Langdale and Lemire find escaped characters after runs of backslashes ("Parsing gigabytes of JSON per
// second", 2019).
quint64 afterOddRuns(quint64 ones, bool* endsOdd)
{
    const quint64 evenBits = Q_UINT64_C(0x5555555555555555);
    const quint64 starts = ones & ~(ones << 1);
    const quint64 evenStartMask = evenBits ^ quint64(*endsOdd);
    const quint64 evenCarries = ones + (starts & evenStartMask);
    quint64 oddCarries = 0;
    const bool carriedOut = __builtin_add_overflow(ones, starts & ~evenStartMask, &oddCarries);
    oddCarries |= quint64(*endsOdd);
    *endsOdd = carriedOut;
    return (evenCarries & ~ones & ~evenBits) | (oddCarries & ~ones & evenBits);
}

} // namespace
#endif

// Sixty-four bytes at a time: which are first bytes, and which of the others can be no second byte; the
// rest, under sixty-four bytes, by the state machine.
quint64 CodePageTable::finalStateByRuns(const uchar* p, const uchar* end) const
{
    bool endsOdd = false;
#ifdef __SSE2__
    const auto anyIn = [](__m128i bytes, const std::array<ByteRange, maxRanges>& ranges) {
        quint64 mask = 0;
        for (const ByteRange& range : ranges) {
            if (range.first <= range.last)
                mask |= inRange(bytes, range.first, range.last);
        }
        return mask;
    };
    for (; end - p >= 64; p += 64) {
        quint64 leads = 0;
        quint64 notSecond = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            leads |= inRange(bytes, uchar(m_firstLead), uchar(m_lastLead)) << (16 * i);
            notSecond |= anyIn(bytes, m_notSecond) << (16 * i);
        }
        if ((afterOddRuns(leads, &endsOdd) & notSecond) != 0)
            return Invalid;
    }
#endif
    return ByteStateMachine::finalState(m_transitions.data(), Start, Invalid, p, end,
                                        endsOdd ? SecondByte : Start);
}

bool CodePageTable::encode(const QString& text, QByteArray* bytes) const
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray encoded = m_codec->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars != 0 || FileText::heldBackAtEnd(state.remainingChars, text) ||
        !isValid(encoded.constData(), encoded.size()))
        return false;
    QString again;
    if (!FileText::decodeExactly(m_codec, encoded.constData(), encoded.size(), &again) || again != text)
        return false;
    *bytes = encoded;
    return true;
}

bool CodePageTable::encode(const RuleList& rules, Substitution::ByteRuleList* byteRules, bool everyRule) const
{
    const QMutexLocker locker(&m_lastRulesMutex);
    // The same list shares its data, so a run's files compare at once.
    if (!m_lastRules.filled || rules != m_lastRules.rules || everyRule != m_lastRules.everyRule) {
        const auto inCodePage = [this](const QString& text, QByteArray* bytes) {
            return encode(text, bytes);
        };
        m_lastRules.filled = true;
        m_lastRules.rules = rules;
        m_lastRules.everyRule = everyRule;
        m_lastRules.encoded = Substitution::toByteRules(rules, inCodePage, &m_lastRules.byteRules, everyRule);
    }
    *byteRules = m_lastRules.byteRules;
    return m_lastRules.encoded;
}
