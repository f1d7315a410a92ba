#pragma once

#include <QByteArray>
#include <QVector>

// Finds where any of several keywords may start, in one pass over the text, for the rules of a stage, which
// replace their keywords in one copy of the block: one pass per keyword reads the block once per keyword.
//
// Each keyword belongs to one of eight groups (keyword i to group i % 8). A position is a candidate for a
// group where each of the three bytes from there on has a low half (four bits) and a high half that some
// keyword of the group has at that offset, each half looked up on its own in a table of sixteen entries of a
// bit per group. Byte shuffles look up thirty-two or sixty-four positions at once (SSSE3 or AVX2, where the
// processor has them). Every occurrence of a keyword is a candidate for its group, and few other positions
// are; whether a candidate is one is for the caller to find out, comparing the group's keywords there.
class KeywordSetFinder
{
public:
    static constexpr int groupCount = 8;
    // How many positions one call looks at, and so the most candidates it finds.
    static constexpr int stretch = 1024;

    struct Candidate
    {
        int at;
        quint32 groups; // a bit per group whose keywords may start at at
    };

    // The ways to look the positions up; they find the same candidates.
    enum class Vectors
    {
        Widest,
        Ssse3,
        None
    };

    explicit KeywordSetFinder(const QVector<QByteArray>& keywords); // none empty

    static int groupOf(int keyword) { return keyword % groupCount; }

    // The candidates among the positions of text (of size bytes) from from on, up to stretch of them: in
    // order into candidates, which holds stretch. Returns how many.
    int findCandidates(const char* text, int size, int from, Candidate* candidates,
                       Vectors vectors = Vectors::Widest) const;

private:
    static constexpr int fingerprintSize = 3;
    int candidatesOneByOne(const char* text, int size, int from, int end, Candidate* candidates) const;
    quint8 groupsAt(const char* text, int at, int size) const;

    // By offset from the start and the byte's half there: the groups with a keyword that has such a half
    // there, or that ends before it.
    alignas(16) quint8 m_lowHalves[fingerprintSize][16] = {};
    alignas(16) quint8 m_highHalves[fingerprintSize][16] = {};
};
