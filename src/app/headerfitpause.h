#pragma once

#include <QHeaderView>

// Holds back a header's fitting of its sections to their contents while a table is filled in bulk.
// A header in ResizeToContents mode measures its sections again after every single item or label that
// changes, which makes filling thousands of rows or columns take minutes. While a pause lives the sections
// keep their sizes; when it ends, the header goes back to ResizeToContents and fits all sections once, on the
// next pass of the event loop.
class HeaderFitPause
{
public:
    explicit HeaderFitPause(QHeaderView* header) : m_header(header)
    {
        m_header->setSectionResizeMode(QHeaderView::Interactive);
    }
    ~HeaderFitPause() { m_header->setSectionResizeMode(QHeaderView::ResizeToContents); }

    HeaderFitPause(const HeaderFitPause&) = delete;
    HeaderFitPause& operator=(const HeaderFitPause&) = delete;

private:
    QHeaderView* const m_header;
};
