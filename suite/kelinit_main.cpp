// kelinit: a stand-in for the suite's initialiser.
int main() { return 0; }
