/*
 * wordcount.c - count lines, words and characters of text files.
 *
 * Usage: wordcount [-l] [-w] file...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define IS_BLANK(ch) ((ch) == ' ' || (ch) == '\t' || (ch) == '\n')
#define FAIL(msg) \
    fprintf(stderr, "wordcount: %s\n", msg)

/********************************
 * Counters kept for each file. *
 ********************************/
struct counts {
    long lines;    /* line ends seen */
    long words;
    long chars;
};

enum mode { 
    ALL, LINES_ONLY, WORDS_ONLY };

static const char *const mode_names[] = {
    "all", "lines",
    "words"
};

static int count_file(FILE *fp, struct counts *c)
{
    int ch, in_word = 0;

    memset(c, 0, sizeof *c);
    /* A word ends at a blank;
     * 	   anything else starts or continues one. */
    while ((ch = getc(fp)) != EOF)
    {
        c->chars++;
        if (ch == '\n')
            c->lines++;
        if (IS_BLANK(ch))
            in_word = 0;
        else if (!in_word) {
            in_word = 1;
            c->words++;
        }
    }
    return ferror(fp) ? -1 : 0;
}

static int sign(long n)
{
    if (n < 0)
        return -1;
    else if (n > 0)
        return 1;
    else
        return 0;
}

static void report(const struct counts *c, enum mode m,
const char *name)
{
    switch (m) {
    case LINES_ONLY:
        printf("%8ld %s\n", c->lines, name);
        break;
    case WORDS_ONLY:
        printf("%8ld %s\n", c->words, name);
        break;
    default:
        printf("%8ld %8ld %8ld %s\n",
        c->lines, c->words, c->chars, name);
    }
}

int main(int argc, char **argv)
{
    enum mode m = ALL;
    struct counts c, total = { 
        0, 0, 0 };
    int i, status /* exit status */ = 0;

    for (i = 1; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "-l") == 0) m = LINES_ONLY;
        else if (strcmp(argv[i], "-w") == 0) m = WORDS_ONLY;
        else {
            FAIL("unknown option");
            return 2;
        }
    }
    for (; i < argc; i++) {
        FILE *fp = fopen(argv[i], "r");
        if (fp == NULL) {
            perror(argv[i]);
            status = 1;  // go on with the next file
            continue;
        }
        if (count_file(fp, &c) != 0)
            goto bad;
        total.lines += c.lines; 
        total.words += c.words;
        total.chars = total.chars +
            c.chars;
        report(&c, m, argv[i]);
        fclose(fp);
        continue;
bad:
        fprintf(stderr, "wordcount: read error on '%s'\n", argv[i]);
        fclose(fp);
        status = sign(1);
    }
    do {
        fflush(stdout);
    } 
    while (0);
    // the mode name, a quote character and an escaped backslash
    printf("mode %s, quote '%c', escape \"\\\"\n", mode_names[m], '\'');
    return status;
}
