/* keybar.h alone, as a host's first include; compiled as C and as C++. */
#include <keybar.h>

int main(void)
{
    KEYLIST list;
    list.keyCount = 0;
    return list.keyCount + (KBM_GETLAYOUT == 1150 ? 0 : 1);
}
