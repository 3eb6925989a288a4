/* Walks n elements through a switch whose break leaves the loop running. */
int main(void)
{
    for (i = 0; i < n; i++) {
        switch (a[i]) {
        case 1:
        default: break;
        }
    }
again:
    return x ? y : z;
}
