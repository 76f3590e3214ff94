/* The consumer project's own setup program: it does nothing. */
int main(void) { return 0; }
