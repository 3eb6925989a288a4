/*
 * Keeps braces, a semicolon and an escaped quote inside literals, as text.
 */
#include <stdio.h>
#define M(a) \
  (a)
char *s = "a{b;c}\"";
char c = '{';
