# Frustum planes of a camera at the origin looking down -z (90 degrees,
# near 1, far 100, right-handed, depth 0..1): the clip volume's corners
# through the inverse view-projection, a plane per face from three corners,
# normals turned to face the frustum's centre.
import math
zn, zf = 1.0, 100.0
P = [[1,0,0,0],[0,1,0,0],[0,0,zf/(zn-zf),-1],[0,0,zn*zf/(zn-zf),0]]
def inv(m):
    n=4; a=[r[:]+[1.0 if i==j else 0.0 for j in range(n)] for i,r in enumerate(m)]
    for c in range(n):
        p=max(range(c,n),key=lambda r:abs(a[r][c])); a[c],a[p]=a[p],a[c]
        f=a[c][c]; a[c]=[x/f for x in a[c]]
        for r in range(n):
            if r!=c:
                g=a[r][c]; a[r]=[x-g*y for x,y in zip(a[r],a[c])]
    return [r[n:] for r in a]
I = inv(P)
corners = [(1,1,1),(1,1,0),(-1,1,1),(-1,1,0),(1,-1,1),(1,-1,0),(-1,-1,1),(-1,-1,0)]
pts=[]
for c in corners:
    v=[c[0],c[1],c[2],1.0]
    o=[sum(v[k]*I[k][j] for k in range(4)) for j in range(4)]
    pts.append([o[j]/o[3] for j in range(3)])
centre=[sum(p[j] for p in pts)/8 for j in range(3)]
for a,b,c in [(1,2,5),(7,4,3),(3,2,1),(5,6,7),(5,1,3),(2,4,6)]:
    A,B,C=pts[a-1],pts[b-1],pts[c-1]
    e1=[B[i]-A[i] for i in range(3)]; e2=[C[i]-A[i] for i in range(3)]
    n=[e1[1]*e2[2]-e1[2]*e2[1], e1[2]*e2[0]-e1[0]*e2[2], e1[0]*e2[1]-e1[1]*e2[0]]
    l=math.sqrt(sum(x*x for x in n)); n=[x/l for x in n]
    d=-sum(n[i]*A[i] for i in range(3))
    if sum(n[i]*centre[i] for i in range(3))+d < 0: n=[-x for x in n]; d=-d
    print(["%.8f"%x for x in n+[d]])
