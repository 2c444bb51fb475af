// Process entry of the zorv program.
int main() { return 0; }
