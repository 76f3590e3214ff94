// Process entry (preliminary).
int main() { return 0; }
