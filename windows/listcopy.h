// What a list's copy command takes: the selected rows, or every row when none is selected, in
// order, one a line. The traffic monitor and the alarm log copy alike.
#pragma once
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QList>
#include <QString>

#include <algorithm>

namespace velt::windows {

template <typename RowText>
QString copiedRows(const QAbstractItemView* view, int rowCount, RowText rowText)
{
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty()) {
        for (int r = 0; r < rowCount; ++r)
            rows << r;
    }
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int r : rows)
        text += rowText(r) + QLatin1Char('\n');
    return text;
}

} // namespace velt::windows
