// Where each of several channels' pictures goes in the window: a grid as
// near square as the count allows, filled row by row from the top left.
#pragma once

#include <cstddef>

namespace vantor {

struct GridCell {
    int x = 0;  // left edge, in pixels of the whole area
    int y = 0;  // top edge
    int width = 0;
    int height = 0;
};

inline int GridColumns(size_t count) {
    int columns = 1;
    while (static_cast<size_t>(columns) * static_cast<size_t>(columns) < count) ++columns;
    return columns;
}

inline int GridRows(size_t count) {
    const int columns = GridColumns(count);
    return count == 0 ? 1 : static_cast<int>((count + columns - 1) / columns);
}

// Cell `index` of `count` in an area of width x height.
inline GridCell GridCellOf(size_t index, size_t count, int width, int height) {
    const int columns = GridColumns(count);
    const int rows = GridRows(count);
    const int column = static_cast<int>(index % static_cast<size_t>(columns));
    const int row = static_cast<int>(index / static_cast<size_t>(columns));
    GridCell cell;
    cell.x = column * width / columns;
    cell.y = row * height / rows;
    cell.width = (column + 1) * width / columns - cell.x;
    cell.height = (row + 1) * height / rows - cell.y;
    return cell;
}

}  // namespace vantor
