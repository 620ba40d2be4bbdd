// The stack reserve of the Windows host is linked into its image.
void LimitStack(int, char**) {}
