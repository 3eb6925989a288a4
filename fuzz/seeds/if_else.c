/* Sets y to 1 when x is nonzero, otherwise z to 2. */
f()
{
if (x)
y = 1;
else
z = 2;
}
