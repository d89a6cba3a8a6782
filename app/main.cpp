// PROVISIONAL entry until the tool's main flow lands.
int main() { return 0; }
