// A food-seeking pilot that plans around the walls and its own body, for writing key scripts.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <deque>
#include <vector>

#include "DirectionInput.h"
#include "GameState.h"

namespace quorrel::fakes {

// Plans on any field (Columns x Rows of CellSize): a shortest path to the food that keeps
// clear of every segment still there when the head would arrive (the tail moves on as the
// head moves), taken only if the cell it leads to leaves at least as much room as the worm is
// long; otherwise the move into the most room. It never turns back on its own heading (a
// horizontal reversal runs into the neck). Returns the heading to hold for the next tick.
class CarefulPilot {
public:
    uint8_t Next(const GameState& s) {
        const int n = std::min<int>(s.WormLength, MaxSegments);
        // FreeAfter[c]: moves after which cell c is clear of the body (0: clear now).
        FreeAfter.assign(Cells, 0);
        for (int k = 2; k <= n; ++k) {
            const int c = Cell(s.Worm[k]);
            if (c >= 0) FreeAfter[c] = std::max(FreeAfter[c], n - k + 1);
        }
        const int head = Cell(s.Worm[1]);
        const int food = Cell({s.FoodX, s.FoodY});
        if (head < 0) return s.Direction;

        uint8_t best = 0;
        int bestRoom = -1;
        uint8_t toFood = food >= 0 ? FirstStepTo(head, food, s.Direction) : 0;
        for (uint8_t d = DirUp; d <= DirRight; ++d) {
            if (d == Reverse(s.Direction)) continue;
            const int c = Step(head, d);
            if (c < 0 || FreeAfter[c] > 1) continue;
            const int room = Room(c);
            if (d == toFood && room >= n) return d;
            if (room > bestRoom) {
                bestRoom = room;
                best = d;
            }
        }
        return best ? best : s.Direction;
    }

    static DirectionStates Keys(uint8_t heading) {
        DirectionStates k;
        k.Up = heading == DirUp;
        k.Down = heading == DirDown;
        k.Left = heading == DirLeft;
        k.Right = heading == DirRight;
        return k;
    }

private:
    static constexpr int Cells = Columns * Rows;

    static int Cell(Position p) {
        if (p.X < 0 || p.Y < 0 || p.X % CellSize || p.Y % CellSize) return -1;
        const int x = p.X / CellSize, y = p.Y / CellSize;
        return x < Columns && y < Rows ? y * Columns + x : -1;
    }
    static int Step(int c, uint8_t d) {
        const int x = c % Columns, y = c / Columns;
        switch (d) {
            case DirUp: return y > 0 ? c - Columns : -1;
            case DirDown: return y + 1 < Rows ? c + Columns : -1;
            case DirLeft: return x > 0 ? c - 1 : -1;
            case DirRight: return x + 1 < Columns ? c + 1 : -1;
            default: return -1;
        }
    }
    static uint8_t Reverse(uint8_t d) {
        switch (d) {
            case DirUp: return DirDown;
            case DirDown: return DirUp;
            case DirLeft: return DirRight;
            case DirRight: return DirLeft;
            default: return 0;
        }
    }

    // Breadth first from the head; a cell reached in j moves must be clear after j moves.
    uint8_t FirstStepTo(int head, int food, uint8_t heading) {
        std::vector<int> dist(Cells, -1);
        std::vector<uint8_t> first(Cells, 0);
        std::deque<int> queue{head};
        dist[head] = 0;
        while (!queue.empty()) {
            const int c = queue.front();
            queue.pop_front();
            if (c == food) return first[c];
            for (uint8_t d = DirUp; d <= DirRight; ++d) {
                if (c == head && d == Reverse(heading)) continue;
                const int next = Step(c, d);
                if (next < 0 || dist[next] >= 0 || FreeAfter[next] > dist[c] + 1) continue;
                dist[next] = dist[c] + 1;
                first[next] = c == head ? d : first[c];
                queue.push_back(next);
            }
        }
        return 0;
    }

    // Cells reachable from `from`, counting every segment but the tail as a wall.
    int Room(int from) const {
        std::vector<bool> seen(Cells, false);
        std::vector<int> stack{from};
        seen[from] = true;
        int count = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            ++count;
            for (uint8_t d = DirUp; d <= DirRight; ++d) {
                const int next = Step(c, d);
                if (next >= 0 && !seen[next] && FreeAfter[next] <= 1) {
                    seen[next] = true;
                    stack.push_back(next);
                }
            }
        }
        return count;
    }

    std::vector<int> FreeAfter;
};

}  // namespace quorrel::fakes
