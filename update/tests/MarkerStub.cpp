// Stands in for the new executable when the hand-over script really runs: it leaves a mark in
// the folder it was started in, and ends.
#include <cstdio>

int main() {
    FILE* mark = std::fopen("marker.txt", "wb");
    if (!mark) return 1;
    std::fputs("started\r\n", mark);
    return std::fclose(mark) == 0 ? 0 : 1;
}
