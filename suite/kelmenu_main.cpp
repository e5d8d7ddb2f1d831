// kelmenu: a stand-in for the suite's menu program KELMENU.
int main() { return 0; }
