// The program of the layer link checks (tests/layering/CMakeLists.txt): it
// calls nothing, since what is checked is that every object of one layer
// links with the layers below it alone.
int main() { return 0; }
