/* Defines a single function that takes nothing and returns 0. */
int tarnex_standin_placeholder(void) { return 0; }
