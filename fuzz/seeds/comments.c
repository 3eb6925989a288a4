/* block
 * comment
*/
int x; // line comment
/* one */ int y;
