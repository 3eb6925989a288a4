/* Reaches y only when a holds and b fails: else binds inward. */
if (a)
if (b)
x;
else
y;
while (c)
do z; while (d);
