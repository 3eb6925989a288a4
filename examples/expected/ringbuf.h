/* ringbuf.h - a fixed-size ring buffer of bytes.
 *
 * Not thread-safe: callers lock around it.
 */
#ifndef RINGBUF_H
#define RINGBUF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RINGBUF_MIN 16
#define RB_CLEAR(rb) \
    ((rb)->head = (rb)->tail = 0)

    typedef struct ringbuf {
        unsigned char *data;        /* storage, `size` bytes */
        size_t size;
        size_t head, tail;
    } 
    ringbuf_t;

    typedef enum {
        RB_OK = 0,
        RB_FULL,
        RB_EMPTY
    } 
    rb_status;

    /*
     *    Creates a buffer for at least `size` bytes;
     *    returns NULL when out of memory.
     */
    ringbuf_t *rb_create(size_t size);
    void rb_destroy(ringbuf_t *rb);

    rb_status rb_put(ringbuf_t *rb,
    unsigned char byte);
    rb_status rb_get(ringbuf_t *rb, unsigned char *out);

    static inline size_t rb_used(const ringbuf_t *rb)
    {
        return rb->head >= rb->tail ? rb->head - rb->tail
            : rb->size - (rb->tail - rb->head);
    }

    static inline int rb_is_empty(const ringbuf_t *rb) { 
        return rb->head == rb->tail; 
    }

#ifdef __cplusplus
}
#endif

#endif /* RINGBUF_H */
